// Removed once the form services have sources of their own.
