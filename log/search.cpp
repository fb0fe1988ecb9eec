#include "log/search.h"
