// PLACEHOLDER entry (the driver owner replaces this file).
int main() { return 0; }
