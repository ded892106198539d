# scanner: targets are added here.
