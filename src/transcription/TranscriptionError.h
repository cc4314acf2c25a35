/*
 * Defines the two ways a transcription can fail and an exception that carries one, with a fixed
 * message for each kind.
 */
#pragma once

#include <stdexcept>

namespace murmelo {

enum class TranscriptionError { notReady, cancelled };

// Thrown (through the returned future) by TranscriptionService::transcribe.
class TranscriptionException : public std::runtime_error {
 public:
  explicit TranscriptionException(TranscriptionError error)
      : std::runtime_error(describe(error)), error_(error) {}
  TranscriptionError error() const { return error_; }

  static const char* describe(TranscriptionError error) {
    switch (error) {
      case TranscriptionError::notReady:
        return "The speech engine is not ready";
      case TranscriptionError::cancelled:
        return "The transcription was cancelled";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Transcription failed";
  }

 private:
  TranscriptionError error_;
};

}  // namespace murmelo
