# output: targets are added here.
