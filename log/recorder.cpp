#include "log/recorder.h"
