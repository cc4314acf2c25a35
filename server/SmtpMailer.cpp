/*
 * Sends a sign-in code as one plain-text mail through libcurl's SMTP support. sendCode builds the
 * whole message in memory with message() and feeds it to curl through the Upload cursor and
 * readUpload. It takes the server URL and the envelope sender from the settings. Each call uses
 * its own curl handle, which the deleters free on every return, and a failed transfer comes back
 * as a Failure with a description.
 */
#include "server/SmtpMailer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "server/Secrets.h"

namespace murmelo::accountd {

namespace {

struct Upload {
  std::string data;
  size_t offset = 0;
};

// The read callback for libcurl: it copies up to size*count bytes from where the last call stopped
// and moves the offset on; once the offset reaches the end it returns 0, and curl takes that as
// the end of the message.
size_t readUpload(char* buffer, size_t size, size_t count, void* userData) {
  auto& upload = *static_cast<Upload*>(userData);
  const size_t n = std::min(size * count, upload.data.size() - upload.offset);
  std::memcpy(buffer, upload.data.data() + upload.offset, n);
  upload.offset += n;
  return n;
}

std::string mailDate(UnixTime now) {
  // Fractional seconds are dropped: 12.9 becomes 12.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(now));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // The C locale is in force (nothing here calls setlocale), so names come out in English.
  char text[64];
  // Always written in UTC with a +0000 offset, so the host's time zone never reaches the header.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

SmtpMailer::SmtpMailer(SmtpSettings settings, Clock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {}

std::string SmtpMailer::url() const {
  // Only implicit TLS uses smtps; starttls and none both use smtp and differ through
  // CURLOPT_USE_SSL.
  const std::string scheme = settings_.tls == SmtpSettings::Tls::implicit ? "smtps" : "smtp";
  const bool ipv6 = settings_.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + settings_.host + "]" : settings_.host;
  return scheme + "://" + host + ":" + std::to_string(settings_.port);
}

std::string SmtpMailer::envelopeSender() const {
  const std::string& from = settings_.from;
  // Uses the last <...> pair: "Murmelo <no-reply@localhost>" gives "<no-reply@localhost>", while a
  // bare "a@b" is wrapped as "<a@b>".
  const size_t open = from.rfind('<');
  const size_t close = from.rfind('>');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    return from.substr(open, close - open + 1);
  }
  return "<" + from + ">";
}

std::string SmtpMailer::message(const std::string& email, const std::string& code,
                                int validMinutes) const {
  const std::string minutes =
      std::to_string(validMinutes) + (validMinutes == 1 ? " minute" : " minutes");
  // Each line ends in CRLF and an empty line ends the headers; the Message-ID takes a fresh random
  // UUID, so every mail gets a different one.
  return "Date: " + mailDate(clock_()) + "\r\n" + "From: " + settings_.from + "\r\n" + "To: <" +
         email + ">\r\n" + "Message-ID: <" + Secrets::newUserId() + "@murmelo>\r\n" +
         "Subject: Your Murmelo sign-in code\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n"
         "Your Murmelo sign-in code is " +
         code +
         "\r\n"
         "\r\n"
         "Enter it in Murmelo within " +
         minutes +
         ". If you did not ask to sign in,\r\n"
         "you can ignore this mail.\r\n";
}

std::optional<Mailer::Failure> SmtpMailer::sendCode(const std::string& email,
                                                    const std::string& code, int validMinutes) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure{"cannot start a mail transfer"};
  Upload upload{message(email, code, validMinutes)};
  const std::string recipient = "<" + email + ">";
  std::unique_ptr<curl_slist, SlistDeleter> recipients(
      curl_slist_append(nullptr, recipient.c_str()));
  const std::string address = url();
  const std::string sender = envelopeSender();
  char error[CURL_ERROR_SIZE] = "";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Stops curl from using signals for its timeouts, which it needs when transfers can run on
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, settings_.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Every setting but none demands encryption: with CURLUSESSL_ALL the transfer fails instead of
  // going on in plaintext.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   settings_.tls == SmtpSettings::Tls::none ? static_cast<long>(CURLUSESSL_NONE)
                                                            : static_cast<long>(CURLUSESSL_ALL));
  if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
  // Credentials are sent only when a user is set; a password alone is never used.
  if (!settings_.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  // The size is given in advance, and with CURLOPT_UPLOAD this sends the buffer as the mail body.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // The address is part of the description on purpose: an operator needs to know which
    // delivery failed. The code never is.
    return Failure{"to " + email + " via " + address + ": " +
                   (error[0] != '\0' ? std::string(error) : curl_easy_strerror(result))};
  }
  return std::nullopt;
}

}  // namespace murmelo::accountd
