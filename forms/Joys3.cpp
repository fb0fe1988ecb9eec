#include "forms/Joys3.h"
