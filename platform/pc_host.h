// pc_host.h: binds the show's PC to one emulated machine. Host only.
#pragma once

namespace machine {
class Machine;
}

void pc_bind(machine::Machine* machine); // every pc_* call goes to this machine from now on
