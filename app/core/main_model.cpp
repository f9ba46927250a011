#include "app/core/main_model.h"

// The model is plain data; this file anchors it in the library.
