// Anchor for the sound-pack resource library; the WAV data is generated.
