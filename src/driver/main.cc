// The program's entry: one run answers one request.
int main() { return 0; }
