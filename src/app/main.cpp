#include "app/Service.h"

int main() { return corvan::RunService(); }
