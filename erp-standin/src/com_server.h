// The automation object as a real COM local server (Windows): the class factory of the
// stand-in's class registered with the system when the program is started with "-Embedding",
// objects whose IDispatch offers one method, "execute" (DISPID 1), with three BSTR arguments
// (command, company directory, data) and a BSTR result. A failure of "execute" is raised as
// DISP_E_EXCEPTION with its text as the EXCEPINFO description.
#pragma once

#include "automation_server.h"

namespace tarq::standin {

// Serves objects until the last one is released (or none is asked for within a minute after
// start). Gives the process's exit status.
int ServeClassObject(const ExecuteFn& execute);

}  // namespace tarq::standin
