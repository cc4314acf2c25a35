// Mail delivery against a real SMTP server (aiosmtpd, started by the test on a free port).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"
#include "server/SmtpMailer.h"

namespace murmelo::accountd {
namespace {

using testing::ChildProcess;
using testing::TempDir;
using namespace std::chrono_literals;

// The script's location is fixed at build time from the MURMELO_SOURCE_DIR macro, not looked up
// relative to where the tests run.
const std::string sinkScript = MURMELO_SOURCE_DIR "/tests/server/smtp_sink.py";

// Runs the sink script as a child process that stores each received message as a JSON file in a
// folder under the given TempDir; the script is terminated when the sink goes, since ChildProcess
// terminates it on destruction.
class SmtpSink {
 public:
  SmtpSink(const TempDir& dir, std::vector<std::string> extra = {}) : out_(dir.file("mail")) {
    std::filesystem::create_directories(out_);
    std::vector<std::string> args = {"/usr/bin/python3", sinkScript, out_};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(args);
    // The script's first output line is taken as its listening port; when no line comes within 20
    // seconds, or it is not a number (atoi gives 0), port stays 0.
    const auto line = process_->readLine(20s);
    port = line ? std::atoi(line->c_str()) : 0;
  }

  // The messages received, oldest first. The sink writes each before it accepts it, so a
  // finished delivery is already there.
  std::vector<nlohmann::json> messages() const {
    std::vector<nlohmann::json> found;
    // Files are read as message-1, message-2, … and the scan stops at the first missing number, so
    // it relies on the script numbering them without gaps.
    for (int i = 1; std::filesystem::exists(out_ + "/message-" + std::to_string(i) + ".json");
         ++i) {
      std::ifstream in(out_ + "/message-" + std::to_string(i) + ".json");
      found.push_back(nlohmann::json::parse(in));
    }
    return found;
  }

  // Zero means the sink never reported a port; every test checks it with ASSERT_GT before
  // connecting.
  int port = 0;

 private:
  std::string out_;
  std::unique_ptr<ChildProcess> process_;
};

// Shared by all cases: the loopback host, the sender and a ten-second timeout; tests then add
// credentials or a CA file as they need.
SmtpSettings settingsFor(int port, SmtpSettings::Tls tls) {
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.tls = tls;
  settings.from = "Murmelo <codes@murmelo.test>";
  settings.timeoutSeconds = 10;
  return settings;
}

TEST(SmtpMailer, DeliversTheCodeWithCredentials) {
  TempDir dir;
  SmtpSink sink(dir, {"--user", "mailer", "--password", "s3cret"});
  ASSERT_GT(sink.port, 0);
  SmtpSettings settings = settingsFor(sink.port, SmtpSettings::Tls::none);
  settings.user = "mailer";
  settings.password = "s3cret";
  // A fixed clock makes the Date header predictable: 1,700,000,000 seconds after the Unix epoch is
  // exactly the Date string expected below.
  SmtpMailer mailer(settings, [] { return 1'700'000'000.0; });

  const auto failure = mailer.sendCode("alice@example.com", "042917", 10);
  ASSERT_FALSE(failure) << failure->description;
  const auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 1u);
  const auto& message = messages[0];
  // The envelope sender is the bare address, without the display name that settings.from carries.
  EXPECT_EQ(message["mail_from"], "codes@murmelo.test");
  EXPECT_EQ(message["rcpt_tos"], nlohmann::json::array({"alice@example.com"}));
  EXPECT_EQ(message["auth_user"], "mailer");
  const std::string content = message["content"];
  for (const char* expected :
       {"From: Murmelo <codes@murmelo.test>", "To: <alice@example.com>",
        "Subject: Your Murmelo sign-in code", "Date: Tue, 14 Nov 2023 22:13:20 +0000",
        "Your Murmelo sign-in code is 042917", "within 10 minutes"}) {
    // Each fragment may sit anywhere in the raw message, so the order of headers and body is not
    // checked.
    EXPECT_NE(content.find(expected), std::string::npos) << expected << "\n" << content;
  }
}

TEST(SmtpMailer, DeliversOverStartTlsCheckingTheCertificate) {
  TempDir dir;
  const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SmtpSink sink(dir, {"--cert", cert, "--key", key});
  ASSERT_GT(sink.port, 0);

  SmtpSettings trusting = settingsFor(sink.port, SmtpSettings::Tls::startTls);
  // The self-signed certificate serves as its own trust anchor.
  trusting.caFile = cert;
  const auto failure = SmtpMailer(trusting).sendCode("bob@example.com", "123456", 10);
  ASSERT_FALSE(failure) << failure->description;
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0]["tls"], true);

  // A certificate nobody vouches for is not accepted.
  const auto refused = SmtpMailer(settingsFor(sink.port, SmtpSettings::Tls::startTls))
                           .sendCode("bob@example.com", "123456", 10);
  // Without caFile nothing vouches for the certificate, so the send must fail, and the unchanged
  // count of one shows no mail got through.
  EXPECT_TRUE(refused);
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST(SmtpMailer, ReportsEveryUndeliveredMail) {
  TempDir dir;
  SmtpSink plain(dir, {"--user", "mailer", "--password", "s3cret"});
  ASSERT_GT(plain.port, 0);

  SmtpSettings wrongPassword = settingsFor(plain.port, SmtpSettings::Tls::none);
  wrongPassword.user = "mailer";
  wrongPassword.password = "guess";
  // Credentials must never cross a connection without TLS when TLS was asked for.
  SmtpSettings noStartTls = settingsFor(plain.port, SmtpSettings::Tls::startTls);
  noStartTls.user = "mailer";
  noStartTls.password = "s3cret";
  SmtpSettings nobodyListening = settingsFor(1, SmtpSettings::Tls::none);

  const struct {
    const char* name;
    SmtpSettings settings;
  } cases[] = {
      {"wrong password", wrongPassword},
      {"server without STARTTLS", noStartTls},
      {"nobody listening", nobodyListening},
  };
  for (const auto& c : cases) {
    const auto failure = SmtpMailer(c.settings).sendCode("carol@example.com", "654321", 10);
    ASSERT_TRUE(failure) << c.name;
    // A failure's description must never contain the code, so logging the failure does not reveal
    // it.
    EXPECT_EQ(failure->description.find("654321"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(plain.messages().empty());
}

}  // namespace
}  // namespace murmelo::accountd
