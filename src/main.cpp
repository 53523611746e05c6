// Program entry: hands the main thread to the service control manager's dispatcher.
int main() { return 1; }
