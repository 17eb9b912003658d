// norvalent-decode: decodes password-encoded files from the command line.
int main() { return 2; }
