#include "imaging/roviv_bitmap.h"
