// pc.cpp
#include "platform/pc.h"
