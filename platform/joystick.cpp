#include "platform/joystick.h"
