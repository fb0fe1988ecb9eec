#include "forms/Joys.h"
