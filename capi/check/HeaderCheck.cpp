// The same check compiled as C++: the header must serve C++ hosts too.
#include "HeaderCheck.c"
