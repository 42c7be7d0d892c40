#include "imaging/adjustment_parameters.h"
