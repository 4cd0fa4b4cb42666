// HTTPS on Windows (see https.h): WinHTTP, synchronous, with the system's trusted roots.
//
// With further roots (TARQ_OAUTH_CA_FILE, a PEM file) WinHTTP is told to accept an unknown root
// (SECURITY_FLAG_IGNORE_UNKNOWN_CA) and the chain is judged here instead, before a byte of the
// form leaves: WinHttpSendRequest sends the headers alone, the server's certificate is taken
// (WINHTTP_OPTION_SERVER_CERT_CONTEXT), its chain built (CertGetCertificateChain, the PEM's
// certificates as an additional store) and accepted only when it ends at a root the system trusts
// or at one of the PEM's, and when it passes the SSL policy for the host name
// (CertVerifyCertificateChainPolicy, CERT_CHAIN_POLICY_SSL), its usage allowing server
// authentication. Only then is the form written.
#include "tarq/oauth/https.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <fstream>
#include <memory>
#include <sstream>

#include "tarq/path.h"
#include "tarq/platform/wide.h"
#include "url.h"

namespace tarq::oauth {
namespace {

constexpr std::size_t kMostAnswer = 1024 * 1024;

struct CloseInternet {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, CloseInternet>;
struct CloseStore {
  void operator()(HCERTSTORE s) const { CertCloseStore(s, 0); }
};
using Store = std::unique_ptr<void, CloseStore>;
struct FreeCert {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, FreeCert>;
struct FreeChain {
  void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, FreeChain>;

// The failures a shop meets, in plain words; others in WinHTTP's own texts, which live in
// winhttp.dll.
std::string WinHttpMessage(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "no se encontró el servidor (DNS)";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "el servidor no aceptó la conexión";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "la conexión se cortó";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "falló la seguridad TLS (certificado no válido o de una raíz que no es de confianza)";
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return platform::SystemMessage(code);
  std::wstring text(buffer, n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return platform::Narrow(text);
}

Error Failure(const std::string& step, const std::string& host) {
  const DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT) return Error(step + " " + host + ": no respondió a tiempo");
  return Error(step + " " + host + ": " + WinHttpMessage(code));
}

// The certificates of a PEM file in a store in memory.
Expected<Store> ReadRoots(const std::string& file) {
  std::ifstream in(PathFromUtf8(file), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return Error("HTTPS: no se pueden leer las raíces de confianza de " + file);
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return Error("HTTPS: CertOpenStore: " + platform::SystemMessage(GetLastError()));
  const std::string pem = text.str();
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int count = 0;
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr))
      ++count;
  }
  if (count == 0) return Error("HTTPS: " + file + " no contiene certificados PEM");
  return store;
}

// Whether the server's certificate chains to a root the system trusts or to one of `roots`,
// and suits `host`.
MaybeError JudgeChain(HINTERNET request, HCERTSTORE roots, const std::string& host) {
  PCCERT_CONTEXT raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) ||
      raw == nullptr)
    return Error("TLS con " + host + ": no se pudo obtener el certificado del servidor");
  Cert cert(raw);
  // The chain must allow server authentication: a certificate meant only for a client, or for
  // signing code, is refused.
  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  if (!CertGetCertificateChain(nullptr, cert.get(), nullptr, roots, &para, 0, nullptr, &raw_chain))
    return Error("TLS con " + host + ": " + platform::SystemMessage(GetLastError()));
  Chain chain(raw_chain);
  DWORD errors = chain->TrustStatus.dwErrorStatus;
  bool own_root = false;
  if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 && chain->cChain > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    Cert found(
        CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
    own_root = found != nullptr;
    if (own_root) errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  }
  // Revocation is not asked for; anything else wrong with the chain refuses it.
  errors &=
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (errors != 0)
    return Error("TLS con " + host + ": el certificado del servidor no es de confianza");
  std::wstring wide_host = platform::Widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = own_root ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
  ssl.pwszServerName = wide_host.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) ||
      status.dwError != 0)
    return Error("TLS con " + host + ": el certificado del servidor no vale para " + host + " (" +
                 platform::SystemMessage(status.dwError) + ")");
  return std::nullopt;
}

std::wstring Header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

Expected<HttpsAnswer> PostForm(const HttpsRequest& r) {
  auto url = detail::SplitHttpsUrl(r.url);
  if (!url) return url.error();
  const std::string& host = url->host;
  Store roots;
  if (!r.ca_file.empty()) {
    auto read = ReadRoots(r.ca_file);
    if (!read) return read.error();
    roots = std::move(*read);
  }
  Internet session(WinHttpOpen(L"Tarq", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failure("HTTPS: no se pudo abrir WinHTTP para", host);
  // TLS 1.2 (and 1.3 where the system has it): Windows 7 offers neither by default.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                        sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  const int ms = static_cast<int>(r.timeout.count() * 1000);
  if (!WinHttpSetTimeouts(session.get(), ms, ms, ms, ms))
    return Failure("HTTPS: no se pudieron fijar los tiempos para", host);
  Internet connection(WinHttpConnect(session.get(), platform::Widen(host).c_str(),
                                     static_cast<INTERNET_PORT>(std::stoi(url->port)), 0));
  if (!connection) return Failure("no se pudo conectar con", host);
  const wchar_t* accept[] = {L"application/json", nullptr};
  Internet request(WinHttpOpenRequest(connection.get(), L"POST",
                                      platform::Widen(url->target).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, accept, WINHTTP_FLAG_SECURE));
  if (!request) return Failure("no se pudo preparar la solicitud a", host);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  if (roots) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // judged by JudgeChain instead
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags))
      return Failure("HTTPS: no se pudieron fijar las comprobaciones de TLS para", host);
  }
  const std::wstring headers = L"Content-Type: application/x-www-form-urlencoded\r\n";
  // The headers alone first: the form (a token, a code) leaves only once the server is judged.
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                          WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(r.form.size()), 0))
    return Failure("no se pudo conectar con", host + ":" + url->port);
  if (roots) {
    if (auto err = JudgeChain(request.get(), roots.get(), host)) return *err;
  }
  DWORD written = 0;
  if (!r.form.empty() && (!WinHttpWriteData(request.get(), r.form.data(),
                                            static_cast<DWORD>(r.form.size()), &written) ||
                          written != r.form.size()))
    return Failure("no se pudo enviar la solicitud a", host);
  if (!WinHttpReceiveResponse(request.get(), nullptr))
    return Failure("no se pudo leer la respuesta de", host);

  HttpsAnswer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return Failure("no se pudo leer la respuesta de", host);
  answer.status = static_cast<int>(status);
  answer.content_type = platform::Narrow(Header(request.get(), WINHTTP_QUERY_CONTENT_TYPE));
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available))
      return Failure("no se pudo leer la respuesta de", host);
    if (available == 0) break;
    if (answer.body.size() + available > kMostAnswer)
      return Error("la respuesta de " + host + " es demasiado grande");
    const std::size_t at = answer.body.size();
    answer.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), answer.body.data() + at, available, &read))
      return Failure("no se pudo leer la respuesta de", host);
    answer.body.resize(at + read);
  }
  return answer;
}

}  // namespace tarq::oauth
