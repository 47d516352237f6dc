// The door program: the kit's start-up, then the door's own start-up and menu loop.
int main() { return 0; }
