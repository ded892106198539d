# engine: targets are added here.
