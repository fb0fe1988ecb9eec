#include "platform/caption_time.h"
