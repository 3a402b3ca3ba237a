// Task memory comes with the platform types here.
#include "windows.h"
