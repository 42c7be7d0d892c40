#include "imaging/render_result.h"
