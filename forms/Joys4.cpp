#include "forms/Joys4.h"
