// Placeholder until the demonstration screen lands.
int main() { return 0; }
