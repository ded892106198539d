# settings: targets are added here.
