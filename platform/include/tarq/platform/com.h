// COM automation, as much of it as the kiosk uses: apartment initialisation, class lookup from
// a ProgID, creating an object of a local server, and late-bound calls through IDispatch with
// BSTR arguments and VARIANT results; failures are HRESULTs with the system's message texts.
//
// On Linux (src/linux/com.cpp) a class is registered in the registry layer as on Windows:
//   HKEY_CLASSES_ROOT\<ProgID>\CLSID            (default value) = "{class id}"
//   HKEY_CLASSES_ROOT\CLSID\{class id}\LocalServer32 (default value) = server command line
// and activation starts that command with "-Embedding". The object and the client then speak one
// compact JSON object per line over the server's standard input and output:
//   {"op":"GetIDsOfNames","names":[...]}            -> {"hr":"0x00000000","dispids":[...]}
//   {"op":"Invoke","dispid":1,"flags":1,"lcid":N,"args":[{"vt":"bstr","value":"..."},...]}
//        (arguments first-first) -> {"hr":"0x00000000","result":{"vt":"bstr","value":"..."}}
//                                 | {"hr":"0x80020009","excepinfo":{"source":..,"description":..}}
// Releasing the last reference closes the server's standard input; the server then exits. Each
// object has a server process of its own. A server that dies is noticed at once (its pipe and
// its exit are both watched); one that stays alive without answering is waited for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::platform::com {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using WORD = std::uint16_t;
using CLSID = std::string;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex

constexpr HRESULT MakeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(0x80080005);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);

// The system's message text for `hr`, without a trailing line break ("Unknown name.").
std::string ErrorMessage(HRESULT hr);
// "0x80020009"
std::string HResultText(HRESULT hr);

// ---- Apartments ----------------------------------------------------------------------------

inline constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;

// S_OK the first time on a thread, S_FALSE when the thread is already in that apartment kind,
// RPC_E_CHANGED_MODE when it is in the other. `reserved` must be null.
HRESULT CoInitializeEx(void* reserved, std::uint32_t coinit);
// Leaves the thread's apartment (one call per successful CoInitializeEx, S_FALSE included).
void CoUninitialize();

// The user's default locale identifier, from the environment's locale name (es_MX -> 0x080A);
// 0x0409 when it names none that is known.
LCID GetUserDefaultLCID();

// ---- Classes -------------------------------------------------------------------------------

// HKEY_CLASSES_ROOT\<progid>\CLSID; CO_E_CLASSSTRING when the ProgID is not registered or its
// value is no class id.
HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid);
// Reads "{...}" as a class id; CO_E_CLASSSTRING when it is not one.
HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);

// ---- Objects -------------------------------------------------------------------------------

enum VARTYPE : std::uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

// A VARIANT: the type and the member that holds its value. A BSTR is UTF-8 text here.
struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  std::string bstrVal;     // VT_BSTR
  std::int64_t llVal = 0;  // integer types, VT_ERROR, VT_BOOL (0 or -1)
  double dblVal = 0;       // VT_R4, VT_R8, VT_CY, VT_DATE
};
VARIANT MakeBstr(std::string_view text);

// Arguments of a call, stored last-first as COM wants them; no named arguments.
struct DISPPARAMS {
  std::vector<VARIANT> rgvarg;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;

struct EXCEPINFO {
  std::string bstrSource;
  std::string bstrDescription;
  HRESULT scode = 0;
};

enum class IID { IUnknown, IDispatch };
inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_SERVER = 0x15;

namespace detail {
class LocalServer;
}

class IDispatch;

// An object reference; the object lives while any IUnknown or IDispatch of it does (these are
// the reference counts: dropping the pointer is Release).
class IUnknown {
 public:
  explicit IUnknown(std::shared_ptr<detail::LocalServer> server) : server_(std::move(server)) {}
  HRESULT QueryInterface(IID iid, std::shared_ptr<IDispatch>* out) const;

 protected:
  std::shared_ptr<detail::LocalServer> server_;
};

class IDispatch : public IUnknown {
 public:
  using IUnknown::IUnknown;
  HRESULT GetIDsOfNames(const std::vector<std::string>& names, LCID lcid,
                        std::vector<DISPID>* dispids) const;
  // `result` and `excepinfo` may be null. DISP_E_EXCEPTION fills `excepinfo`.
  HRESULT Invoke(DISPID dispid, LCID lcid, WORD flags, const DISPPARAMS& params, VARIANT* result,
                 EXCEPINFO* excepinfo) const;
};

// Creates an object of the class: starts its local server (REGDB_E_CLASSNOTREG when the class
// has no LocalServer32, CO_E_SERVER_EXEC_FAILURE when it cannot be started). The calling thread
// must be in an apartment, or the process must have a multithreaded one (CO_E_NOTINITIALIZED
// otherwise).
HRESULT CoCreateInstance(const CLSID& clsid, void* outer, std::uint32_t clsctx, IID iid,
                         std::shared_ptr<IUnknown>* out);

// The text of a failed call as the kiosk reports it: the message of `hr`, and when the server
// raised an exception with a description, " (" description ")".
std::string FailureText(HRESULT hr, const EXCEPINFO* excepinfo);

// The command line of a LocalServer32 value split into its arguments: blank-separated, double
// quotes group (and are removed).
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace tarq::platform::com
