"""The small-vocabulary task the test model is trained on: words, voices and token ids."""

# Each word is a single GPT-2 token with a leading space; no two words sound alike.
WORDS = [
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "yes", "no", "stop", "go", "left", "right", "up", "down", "open", "close",
    "start", "call", "send", "save", "delete", "play", "red", "blue", "green", "what",
    "time", "new", "file", "next", "back", "menu", "help", "cancel", "please", "off",
]
WORD_TOKENS = [
    6632, 530, 734, 1115, 1440, 1936, 2237, 3598, 3624, 5193,
    3763, 645, 2245, 467, 1364, 826, 510, 866, 1280, 1969,
    923, 869, 3758, 3613, 12233, 711, 2266, 4171, 4077, 644,
    640, 649, 2393, 1306, 736, 6859, 1037, 14241, 3387, 572,
]

# English-only vocabulary: special ids follow from n_vocab = 51864.
N_VOCAB = 51864
EOT = 50256
SOT = 50257
NOSP = 50361
NOT = 50362

# Training voices: four accents, each plain and with six variants.
TRAIN_VOICES = [base + var
                for base in ("en", "en-us", "en-gb-x-rp", "en-gb-scotland")
                for var in ("", "+m1", "+m2", "+m3", "+m4", "+f1", "+f2", "+f4")]
UNSEEN_VOICE = "en-us+f3"

# Model shape: a 3 s window keeps training fast (the phrases take 1-3 s).
N_MELS = 80
MAX_SECONDS = 2.9  # longer clips are left out: a clip must fit the window with room to spare
N_STATE = 64
N_HEAD = 2
N_AUDIO_LAYER = 2
N_TEXT_LAYER = 2
N_AUDIO_CTX = 150
N_TEXT_CTX = 32
N_FRAMES = 2 * N_AUDIO_CTX
MAX_WORDS = 6

# Tokens the model is trained to read or predict; every other vocabulary row shares one vector.
USED_TOKENS = WORD_TOKENS + [EOT, SOT, NOSP, NOT]
