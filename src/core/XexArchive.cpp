// Filled in with the report and the archive.
#include "XexReader.h"
