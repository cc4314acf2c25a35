#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace murmelo {

// Keeps one secret string per service name in the user's secret store.
//
// Callers treat every failure as "no secret": `read` gives nothing, `save` reports false,
// `remove` does its best. Implementations log what went wrong (never the secret itself).
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Replaces whatever is stored under `service` with `secret`.
  virtual bool save(const QString& service, const QString& secret) = 0;
  virtual std::optional<QString> read(const QString& service) = 0;
  // Removes every secret stored under `service`.
  virtual void remove(const QString& service) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC...).
std::unique_ptr<SecretStore> makeSystemSecretStore();

}  // namespace murmelo
