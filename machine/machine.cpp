// machine.cpp
#include "machine/machine.h"
