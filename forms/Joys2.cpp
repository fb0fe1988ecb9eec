#include "forms/Joys2.h"
