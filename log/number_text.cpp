#include "log/number_text.h"
