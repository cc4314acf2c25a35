#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// Whether live passes of the loaded model keep up on this machine. A live pass runs the
// encoder over the recording so far, so its cost grows with the dictation: the model keeps
// up when a pass over a typical dictation's first seconds leaves room in the tick for the
// decoder and the copy of the recording.
class LivePassBudget {
 public:
  struct Verdict {
    bool keepsUp = false;
    QString reason;  // why not, for the setting's subtitle; empty when it keeps up
  };

  // The audio a pass is judged over, and the share of the tick its encoder may take.
  static constexpr double passAudioSeconds = 10;
  static constexpr double encoderShareOfTick = 0.5;

  // The encoder's time for one pass, at most.
  static double budgetSeconds();
  // `model`: its name as the user knows it; `passSeconds`: the estimated encoder time of one
  // pass over passAudioSeconds, none while this machine's speed is not yet known.
  static Verdict judge(const QString& model, std::optional<double> passSeconds);
};

}  // namespace murmelo
