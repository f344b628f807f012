// Returns 0 and does nothing else; it keeps no state.
int qorvMachinePlaceholder() { return 0; }
