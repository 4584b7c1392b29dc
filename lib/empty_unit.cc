// Keeps the engine library non-empty while its sources are being written.
