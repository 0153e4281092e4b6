// kit.cpp
#include "kit/kit.h"
