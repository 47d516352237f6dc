// The bank editor program.
int main() { return 0; }
