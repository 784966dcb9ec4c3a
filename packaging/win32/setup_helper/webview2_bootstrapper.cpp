// Microsoft's WebView2 bootstrapper: fetched over https, run only once its Authenticode signature
// holds and names the expected signer. The file stays open, shared for reading alone, from the
// check until the bootstrapper has ended, so what runs is what was checked.
#include <windows.h>
// windows.h first: these need its types.
#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "setup_helper/setup_helper.hpp"

namespace mirel::setup {

namespace {

using win32::unique_handle;

// The real bootstrapper is under 2 MB; anything far larger is not it.
constexpr std::size_t max_download = 32 * 1024 * 1024;
// It downloads and installs the runtime itself, which takes minutes on a slow line.
constexpr DWORD max_run = 30 * 60 * 1000;
constexpr int download_failed = 3, signature_refused = 4, bootstrapper_failed = 5;

inline void close_internet(void* h) noexcept { ::WinHttpCloseHandle(h); }
using internet = handle<void, close_internet>;
inline void close_algorithm(void* h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
using algorithm = handle<void, close_algorithm>;
inline void destroy_hash(void* h) noexcept { ::BCryptDestroyHash(h); }
using hash_handle = handle<void, destroy_hash>;

int tell(int status, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return status;
}

std::string code(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

std::string download_error(const char* step) {
  const DWORD e = ::GetLastError();
  std::string why;
  switch (e) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      why = "the server's name could not be resolved";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      why = "the server could not be reached";
      break;
    case ERROR_WINHTTP_TIMEOUT:
      why = "the server did not answer in time";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      why = "the server's certificate is not trusted";
      break;
    default:
      why = std::string(step) + " failed (" + std::to_string(e) + ")";
  }
  return "the download failed: " + why;
}

bool read_all(HINTERNET request, HANDLE file, std::string& error) {
  std::vector<char> chunk(64 * 1024);
  std::size_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
      error = download_error("reading");
      return false;
    }
    if (got == 0) return true;
    total += got;
    if (total > max_download) {
      error = "the download failed: the file is far larger than the bootstrapper";
      return false;
    }
    DWORD written = 0;
    if (!::WriteFile(file, chunk.data(), got, &written, nullptr) || written != got) {
      error = "the download could not be saved (" + std::to_string(::GetLastError()) + ")";
      return false;
    }
  }
}

bool download(const std::wstring& url, const std::wstring& path, std::string& error) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    error = "the download address is not an https address";
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The user's proxy settings where the system can find them, else none.
  internet session(::WinHttpOpen(L"mirel-setup", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    session.reset(::WinHttpOpen(L"mirel-setup", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = download_error("starting");
    return false;
  }
  ::WinHttpSetTimeouts(session.get(), 30000, 30000, 30000, 60000);
  const internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  const internet request(connection ? ::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(),
                                                           nullptr, WINHTTP_NO_REFERER,
                                                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                           WINHTTP_FLAG_SECURE)
                                    : nullptr);
  if (!request) {
    error = download_error("connecting");
    return false;
  }
  // Redirects (Microsoft's link is one) are followed, never from https to plain http.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    error = download_error("the request");
    return false;
  }
  DWORD status = 0, size = sizeof status;
  ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 200) {
    error = "the download failed: the server answered " + std::to_string(status);
    return false;
  }
  const unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = "the download could not be saved (" + std::to_string(::GetLastError()) + ")";
    return false;
  }
  return read_all(request.get(), file.get(), error);
}

std::string trust_error(LONG status) {
  switch (status) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      return "it carries no signature";
    case TRUST_E_BAD_DIGEST:
      return "its content does not match its signature";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
      return "its signature is not from a certificate this computer trusts";
    case CERT_E_EXPIRED:
      return "its signer's certificate has expired";
    case CERT_E_REVOKED:
      return "its signer's certificate has been revoked";
    case CERT_E_WRONG_USAGE:
      return "its signer's certificate is not for signing code";
    default:
      return "its signature does not hold (" + code(static_cast<DWORD>(status)) + ")";
  }
}

std::string sha256_hex(const CERT_CONTEXT* cert) {
  algorithm alg;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(alg.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return {};
  hash_handle hash;
  unsigned char digest[32];
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(alg.get(), hash.out(), nullptr, 0, nullptr, 0, 0)) ||
      !BCRYPT_SUCCESS(::BCryptHashData(hash.get(), cert->pbCertEncoded, cert->cbCertEncoded, 0)) ||
      !BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), digest, sizeof digest, 0)))
    return {};
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::wstring common_name(const CERT_CONTEXT* cert) {
  wchar_t name[512] = {};
  ::CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name,
                       512);
  return name;
}

bool allows_code_signing(const CERT_CONTEXT* cert) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(cert, 0, nullptr, &size)) return false;
  std::vector<unsigned char> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!::CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CODE_SIGNING) return true;
  return false;
}

// The signer, once the signature holds: its name, and a pinned certificate somewhere in its chain.
bool signer_matches(HANDLE state, const bootstrapper_check& check, std::string& error) {
  CRYPT_PROVIDER_DATA* data = ::WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer =
      data ? ::WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert) {
    error = "its signer cannot be read";
    return false;
  }
  // WinVerifyTrust on Windows refuses a chain that ends in a root this computer does not trust;
  // Wine's (8.0) does not, nor does it ask for the code-signing usage. The signer's chain is
  // judged here once more, so the same file is refused on both.
  const CERT_CHAIN_CONTEXT* chain = signer->pChainContext;
  constexpr DWORD revocation_unknown =
      CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  if (!chain ||
      !::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain, &para, &verdict) ||
      verdict.dwError != 0 || (chain->TrustStatus.dwErrorStatus & ~revocation_unknown) != 0) {
    const DWORD status = chain ? chain->TrustStatus.dwErrorStatus : 0;
    error =
        (status & CERT_TRUST_IS_UNTRUSTED_ROOT) ||
                verdict.dwError == static_cast<DWORD>(CERT_E_UNTRUSTEDROOT)
            ? trust_error(CERT_E_UNTRUSTEDROOT)
            : trust_error(verdict.dwError ? static_cast<LONG>(verdict.dwError) : CERT_E_CHAINING);
    return false;
  }
  const CERT_CONTEXT* leaf = signer->pasCertChain[0].pCert;
  const std::wstring name = common_name(leaf);
  if (name != check.signer) {
    error = "it is signed by \"" + win32::to_utf8(name) + "\", not by \"" +
            win32::to_utf8(check.signer) + "\"";
    return false;
  }
  if (!allows_code_signing(leaf)) {
    error = "its signer's certificate is not for signing code";
    return false;
  }
  if (check.thumbprints.empty()) return true;
  for (DWORD i = 0; i < signer->csCertChain; ++i) {
    const std::string print = sha256_hex(signer->pasCertChain[i].pCert);
    for (const auto& wanted : check.thumbprints)
      if (!print.empty() && print == wanted) return true;
  }
  error = "its signer's certificate is not one this installer knows";
  return false;
}

bool signature_holds(HANDLE file, const std::wstring& path, const bootstrapper_check& check,
                     std::string& error) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation lookup: the check must not hang on, or fail for, an unreachable list.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool ok = status == ERROR_SUCCESS;
  if (!ok)
    error = trust_error(status);
  else
    ok = signer_matches(data.hWVTStateData, check, error);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ok;
}

}  // namespace

int install_webview2(const std::wstring& url, const std::wstring& folder,
                     const bootstrapper_check& check, bool silent) {
  const std::wstring path = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
  std::string error;
  if (!download(url, path, error)) {
    ::DeleteFileW(path.c_str());
    return tell(download_failed, error);
  }
  // Read-only and shared for reading alone from here on: nobody changes it between the check
  // and the run.
  const unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return tell(download_failed, "the download cannot be read back");
  if (!signature_holds(file.get(), path, check, error))
    return tell(signature_refused, "the downloaded file was not run: " + error);

  std::wstring command = L"\"" + path + L"\" /install";
  if (silent) command += L" /silent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &started))
    return tell(bootstrapper_failed,
                "the bootstrapper could not be started (" + std::to_string(::GetLastError()) + ")");
  const unique_handle process(started.hProcess), thread(started.hThread);
  if (::WaitForSingleObject(process.get(), max_run) != WAIT_OBJECT_0)
    return tell(bootstrapper_failed, "the bootstrapper did not finish");
  DWORD status = 0;
  ::GetExitCodeProcess(process.get(), &status);
  if (status != 0)
    return tell(bootstrapper_failed, "the bootstrapper ended with status " + code(status));
  return tell(0, "the bootstrapper installed the runtime");
}

}  // namespace mirel::setup
