// libFuzzer target: the account service's handling of one request: method and path, the
// Authorization header, the JSON body and the client address as a proxy would forward it.
// Every input gets an answer (a 500 at worst); never a crash.
//
// Input layout: one byte picks the request, then the Authorization header, the client
// address and the body, separated by newlines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/AccountApi.h"
#include "server/AccountService.h"
#include "server/ClientAddress.h"
#include "server/SqliteAccountStore.h"

namespace {

class NoMail final : public murmelo::accountd::Mailer {
 public:
  std::optional<Failure> sendCode(const std::string&, const std::string&, int) override {
    return std::nullopt;
  }
};

// Limits high enough that the fuzzer keeps reaching the code checks.
murmelo::accountd::AccountPolicy openPolicy() {
  murmelo::accountd::AccountPolicy policy;
  policy.codesPerAddress = policy.codesPerClient = policy.mailsPerHour = 1'000'000'000;
  policy.wrongCodesPerNetwork = policy.wrongCodesPerAddress = 1'000'000'000;
  policy.maxWrongAttempts = 100;
  return policy;
}

struct Service {
  murmelo::accountd::SqliteAccountStore store{":memory:"};
  NoMail mailer;
  murmelo::accountd::AccountService service{store, mailer, std::string(64, '1'), openPolicy()};
  murmelo::accountd::AccountApi api{service};
};

std::string_view takeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service running;
  if (size == 0) return 0;
  static constexpr const char* routes[][2] = {
      {"POST", "/auth/request"}, {"POST", "/auth/verify"}, {"GET", "/me"},
      {"POST", "/auth/signout"}, {"GET", "/auth/verify"},  {"POST", "/other"},
  };
  const auto& route = routes[data[0] % std::size(routes)];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  murmelo::accountd::ApiRequest request;
  request.method = route[0];
  request.path = route[1];
  request.authorization = std::string(takeLine(rest));
  request.clientAddress = std::string(takeLine(rest));
  request.body = std::string(rest);
  request.contentType = "application/json";
  if (const auto address = murmelo::accountd::ClientAddress::parse(request.clientAddress)) {
    (void)address->network();
  }
  (void)running.api.handle(request);
  return 0;
}
