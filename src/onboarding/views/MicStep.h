#pragma once

#include <QWidget>
#include <memory>

namespace murmelo {

class AudioInput;
class CapsuleButton;
class MicrophoneCheck;
class StatusLine;
class Waveform;

// The microphone page: what the sound server reports (server, default source, or what is
// wrong) and a short test capture with a live level. The capture ends with the page.
class MicStep : public QWidget {
  Q_OBJECT
 public:
  // `audio` null: no sound server support in this build or session.
  explicit MicStep(AudioInput* audio, QWidget* parent = nullptr);
  ~MicStep() override;

  MicrophoneCheck* check() const { return check_.get(); }
  StatusLine& status() const { return *status_; }
  void startTest();

 private:
  void showStatus();
  void showRunning(bool running);

  std::unique_ptr<MicrophoneCheck> check_;
  CapsuleButton* test_ = nullptr;
  StatusLine* status_ = nullptr;
  QWidget* meter_ = nullptr;
  Waveform* waveform_ = nullptr;
};

}  // namespace murmelo
