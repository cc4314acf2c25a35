/*
 * Builds the history window from the shared window context and hands it a new
 * PulseRecordingPlayer, which the view then owns.
 */
#include "app/WindowContext.h"
#include "app/WindowFactories.h"
#include "history/views/HistoryView.h"
#include "platform/audio/PulseRecordingPlayer.h"

namespace murmelo {

std::unique_ptr<QWidget> makeHistoryView(const WindowContext& context) {
  return std::make_unique<HistoryView>(context.history, context.transcription, context.preferences,
                                       std::make_unique<PulseRecordingPlayer>());
}

}  // namespace murmelo
