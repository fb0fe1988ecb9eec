#include "forms/result_list_model.h"
