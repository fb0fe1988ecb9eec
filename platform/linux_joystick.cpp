#include "platform/linux_joystick.h"
