// Keeps a platform library well-formed while it has no backend file yet.
