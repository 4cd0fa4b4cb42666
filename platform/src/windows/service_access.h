// The rights each service verb asks of the service manager and of the service, no more than
// its calls need ("Service Security and Access Rights"): a verb never asks for full access, so
// it fails only where the user lacks a right that the verb really uses.
#pragma once

#include <windows.h>

namespace tarq::platform::service::detail {

struct VerbAccess {
  DWORD manager;  // OpenSCManager
  DWORD service;  // OpenService, or CreateService for install
};

// install: connect, look the service up (SERVICE_QUERY_STATUS), create it; the new service's
// handle sets the description and the failure actions (SERVICE_CHANGE_CONFIG; restart actions
// need SERVICE_START) and deletes it again when a later step fails (DELETE).
inline constexpr VerbAccess kInstallAccess{SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE,
                                           SERVICE_CHANGE_CONFIG | SERVICE_START | DELETE};
inline constexpr DWORD kLookUpAccess = SERVICE_QUERY_STATUS;
inline constexpr VerbAccess kUninstallAccess{SC_MANAGER_CONNECT, DELETE};
inline constexpr VerbAccess kStartAccess{SC_MANAGER_CONNECT, SERVICE_START};
// stop: the stop control, then the state until it is stopped.
inline constexpr VerbAccess kStopAccess{SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS};

}  // namespace tarq::platform::service::detail
