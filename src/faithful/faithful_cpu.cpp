// The faithful machine's CPU: the instruction set compiled for its bus.
#include "cpu_instructions.h"
#include "faithful/faithful_bus.h"

template class BasicCPU<FaithfulBus>;
