# score: targets are added here.
